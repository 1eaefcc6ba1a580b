vh-code-signature 1
ed25519 hDqRQiy3nkwEcnwekPC25Hm6iB2azXwCG0HRCq6vYKOnbUk05viLnFvBIKaIECZpEom6I0xoD3AdgtOCvVbgCQ==

{"files":{"Thornhost":"0c4e04b0cb12448e204bbd75db8cc790a1ba2223784c1274b730a4fcab7ccb83"},"format":1,"identifier":"Thornhost","kind":"file","team":"VHDEMO0001"}