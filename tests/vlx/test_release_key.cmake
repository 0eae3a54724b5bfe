# A release never trusts the development update key, however it is named. Configures the source
# tree as a Release into scratch folders and reads what the configure says:
#   cmake -DSOURCE=<tree> -DSCRATCH=<folder> -P test_release_key.cmake
# The control case also sets a build number that the configure refuses right after the key check:
# that refusal shows the key was accepted, without configuring the whole project.
file(STRINGS ${SOURCE}/keys/dev-update.pub dev_lines REGEX "^RW")
list(GET dev_lines 0 dev_key)
# The same Ed25519 key under another key id (characters 2 to 13 hold "Ed" and the id).
string(SUBSTRING "${dev_key}" 16 40 dev_body)
set(other_id_key "RWQAAAAAAAAAAAAA${dev_body}")
# Another key: the development key with its last key bytes changed.
string(SUBSTRING "${dev_key}" 0 50 dev_head)
set(publisher_key "${dev_head}AAAAAA")

set(failures 0)
function(configure_case name expect_refusal)
  set(dir ${SCRATCH}/${name})
  file(REMOVE_RECURSE ${dir})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${dir} -G Ninja
                          -DCMAKE_BUILD_TYPE=Release ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(REMOVE_RECURSE ${dir})
  string(REGEX REPLACE "[ \n]+" " " text "${out}${err}")
  string(FIND "${text}" "DEVELOPMENT update key (keys/dev-update.pub) as its publisher key" refused)
  string(FIND "${text}" "VELMORA_BUILD must be a whole number" passed)
  if(expect_refusal AND (rc EQUAL 0 OR refused EQUAL -1))
    message(SEND_ERROR "${name}: the configure did not refuse the development key:\n${text}")
  elseif(NOT expect_refusal AND (NOT refused EQUAL -1 OR passed EQUAL -1))
    message(SEND_ERROR "${name}: the configure did not get past the key check:\n${text}")
  else()
    message(STATUS "${name}: as expected")
  endif()
endfunction()

configure_case(development_key ON "-DVELMORA_UPDATE_PUBLIC_KEY=${dev_key}")
configure_case(development_key_with_blanks ON "-DVELMORA_UPDATE_PUBLIC_KEY= ${dev_key} ")
configure_case(development_key_other_id ON "-DVELMORA_UPDATE_PUBLIC_KEY=${other_id_key}")
configure_case(publisher_key OFF "-DVELMORA_UPDATE_PUBLIC_KEY=${publisher_key}" -DVELMORA_BUILD=x)
configure_case(development_key_asked_for OFF "-DVELMORA_UPDATE_PUBLIC_KEY=${dev_key}"
               -DVELMORA_UPDATE_DEVELOPMENT_KEY=ON -DVELMORA_BUILD=x)
