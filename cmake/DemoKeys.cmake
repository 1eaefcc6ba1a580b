# A demo signing identity for this build tree: one Ed25519 key pair that signs
# manifests and one that plays a trusted code-signing team. They are made once
# per build tree with openssl and never leave it; the secrets are mode 0600.
# Files hold Base64 of the raw 32-byte key, the format `vhctl keygen` writes.

set(VH_DEMO_KEY_DIR "${PROJECT_BINARY_DIR}/demo-keys")
set(VH_DEMO_TEAM_ID "VHDEMO0001" CACHE STRING "Team identifier of the demo signing team")
find_program(VH_OPENSSL openssl REQUIRED)

function(vh_demo_keypair name out_public)
  set(secret "${VH_DEMO_KEY_DIR}/${name}.secret")
  set(public "${VH_DEMO_KEY_DIR}/${name}.public")
  if(NOT EXISTS "${public}")
    file(MAKE_DIRECTORY "${VH_DEMO_KEY_DIR}")
    execute_process(
      COMMAND sh -c "umask 077 && \"$0\" genpkey -algorithm ed25519 -outform DER | tail -c 32 | base64 > \"$1\" \
                     && base64 -d \"$1\" | (printf '\\060\\056\\002\\001\\000\\060\\005\\006\\003\\053\\145\\160\\004\\042\\004\\040'; cat) \
                        | \"$0\" pkey -inform DER -pubout -outform DER | tail -c 32 | base64 > \"$2\""
              "${VH_OPENSSL}" "${secret}" "${public}"
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "Could not make the demo key ${name} with openssl")
    endif()
  endif()
  file(READ "${public}" key)
  string(STRIP "${key}" key)
  set(${out_public} "${key}" PARENT_SCOPE)
endfunction()

vh_demo_keypair(manifest VH_DEMO_MANIFEST_PUBLIC_KEY)
vh_demo_keypair(team VH_DEMO_TEAM_PUBLIC_KEY)
set(VH_DEMO_MANIFEST_SECRET "${VH_DEMO_KEY_DIR}/manifest.secret")
set(VH_DEMO_TEAM_SECRET "${VH_DEMO_KEY_DIR}/team.secret")
