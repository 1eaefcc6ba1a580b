vh-code-signature 1
ed25519 zbozLm/v8AhAqYM/2lsxVO+FgxkVRrHNXiVdiji0ztU09RvE5IYxuz0SHMrlJiwkmkYzCiclszT+mPMtvjrWDw==

{"files":{"python3":"d6568ac9201b0b80555b1c38c2d744d55b75d69a053e159f912ec84ba9820eed"},"format":1,"identifier":"python3","kind":"file","team":"VHDEMO0001"}