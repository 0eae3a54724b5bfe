# The publisher key vlx trusts for installers: VELMORA_UPDATE_PUBLIC_KEY. The development key
# (keys/dev-update.pub) has its secret key in this repository, so trusting it is fine for a
# developer build and never for what is shipped. It counts as the development key however it is
# named: left empty (the fall-back) or passed as VELMORA_UPDATE_PUBLIC_KEY. A Release build stops
# then unless the development key is asked for by name (-DVELMORA_UPDATE_DEVELOPMENT_KEY=ON);
# vlx/CMakeLists.txt also stops an installation or a package of such a build.
#
# Sets VELMORA_TRUSTED_UPDATE_KEY (the base64 line compiled into vlx) and
# VELMORA_TRUSTED_KEY_IS_DEVELOPMENT.
#
# Checked before anything else is configured, so that a refused release configure fails at once.

file(STRINGS ${CMAKE_SOURCE_DIR}/keys/dev-update.pub velmora_dev_key_lines REGEX "^RW")
list(GET velmora_dev_key_lines 0 velmora_dev_key)

# The Ed25519 key inside a minisign public key line: the line is base64 of "Ed", an 8-byte key
# id and the 32-byte key; characters 16 to 55 encode key bytes 2 to 31 alone. Comparing them
# catches the development key with another key id (a signer who holds its secret key can put any
# id in a signature).
function(velmora_key_body line out)
  string(STRIP "${line}" line)
  string(LENGTH "${line}" length)
  if(length EQUAL 56)
    string(SUBSTRING "${line}" 16 40 body)
  else()
    set(body "${line}")
  endif()
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

string(STRIP "${VELMORA_UPDATE_PUBLIC_KEY}" VELMORA_TRUSTED_UPDATE_KEY)
set(VELMORA_TRUSTED_KEY_IS_DEVELOPMENT OFF)
if(VELMORA_TRUSTED_UPDATE_KEY STREQUAL "")
  set(VELMORA_TRUSTED_UPDATE_KEY "${velmora_dev_key}")
  set(VELMORA_TRUSTED_KEY_IS_DEVELOPMENT ON)
else()
  velmora_key_body("${VELMORA_TRUSTED_UPDATE_KEY}" velmora_given_body)
  velmora_key_body("${velmora_dev_key}" velmora_dev_body)
  if(velmora_given_body STREQUAL velmora_dev_body)
    set(VELMORA_TRUSTED_KEY_IS_DEVELOPMENT ON)
  endif()
endif()

if(VELMORA_TRUSTED_KEY_IS_DEVELOPMENT)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" velmora_build_type)
  if(velmora_build_type MATCHES "^(RELEASE|MINSIZEREL)$" AND NOT VELMORA_UPDATE_DEVELOPMENT_KEY)
    if(VELMORA_UPDATE_PUBLIC_KEY STREQUAL "")
      set(velmora_why "has no publisher update key")
    else()
      set(velmora_why "was given the DEVELOPMENT update key (keys/dev-update.pub) as its publisher key")
    endif()
    message(FATAL_ERROR
      "A ${CMAKE_BUILD_TYPE} build ${velmora_why}. It needs the publisher's update key: "
      "-DVELMORA_UPDATE_PUBLIC_KEY=<base64 line of its minisign public key>. "
      "A build for tests or a demo that may trust the development key (keys/dev-update.pub, whose "
      "secret key is public) asks for it with -DVELMORA_UPDATE_DEVELOPMENT_KEY=ON.")
  endif()
  message(STATUS "vlx trusts the DEVELOPMENT update key (keys/dev-update.pub); "
                 "set VELMORA_UPDATE_PUBLIC_KEY to the publisher's key for a release")
endif()
if(NOT VELMORA_TRUSTED_UPDATE_KEY MATCHES "^[A-Za-z0-9+/=]+$")
  message(FATAL_ERROR "VELMORA_UPDATE_PUBLIC_KEY is not the base64 line of a minisign public key")
endif()
