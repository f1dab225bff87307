# The Ed25519 key the program checks database signatures with.
#   VX_DATABASE_KEY = "test" (default): the key pair this build generates for
#     tests and the demo, kept in VX_DATABASE_KEY_DIR and never committed; the
#     local service and dbgen sign with its secret half.
#   VX_DATABASE_KEY = "none": no key; the program trusts the MD5 alone, as it
#     must with a service that does not sign.
#   VX_DATABASE_KEY = 64 hexadecimal digits: the public key of a real service.
# Sets VX_DATABASE_PUBLIC_KEY (hex or empty) and VX_DATABASE_SECRET_FILE.
set(VX_DATABASE_KEY "test" CACHE STRING "Database signing key: test, none or the public key in hex")
set(VX_DATABASE_KEY_DIR "${PROJECT_SOURCE_DIR}/build/keys" CACHE PATH
    "Where the generated test key pair lives (shared by the builds of one clone)")
set(VX_DATABASE_SECRET_FILE "")
if(VX_DATABASE_KEY STREQUAL "none")
  set(VX_DATABASE_PUBLIC_KEY "")
elseif(VX_DATABASE_KEY MATCHES "^[0-9a-fA-F]+$" AND NOT VX_DATABASE_KEY STREQUAL "test")
  string(LENGTH "${VX_DATABASE_KEY}" vx_key_length)
  if(NOT vx_key_length EQUAL 64)
    message(FATAL_ERROR "VX_DATABASE_KEY must be test, none or 64 hexadecimal digits")
  endif()
  string(TOLOWER "${VX_DATABASE_KEY}" VX_DATABASE_PUBLIC_KEY)
elseif(VX_DATABASE_KEY STREQUAL "test")
  set(dir "${VX_DATABASE_KEY_DIR}")
  file(MAKE_DIRECTORY "${dir}")
  # The native and the Windows builds are configured side by side; one key.
  file(LOCK "${dir}/.lock" GUARD FILE TIMEOUT 120)
  if(NOT EXISTS "${dir}/database.public" OR NOT EXISTS "${dir}/database.secret")
    find_program(VX_OPENSSL openssl REQUIRED)
    execute_process(COMMAND "${VX_OPENSSL}" genpkey -algorithm ed25519 -outform DER
                    -out "${dir}/database.der" RESULT_VARIABLE rc1)
    execute_process(COMMAND "${VX_OPENSSL}" pkey -inform DER -in "${dir}/database.der" -pubout
                    -outform DER -out "${dir}/database.pub.der" RESULT_VARIABLE rc2)
    if(rc1 OR rc2)
      message(FATAL_ERROR "openssl could not generate the test database key in ${dir}")
    endif()
    # Both DER forms end with the 32 raw bytes: the seed and the public key.
    file(READ "${dir}/database.der" secret_der HEX)
    file(READ "${dir}/database.pub.der" public_der HEX)
    string(LENGTH "${secret_der}" n)
    math(EXPR at "${n} - 64")
    string(SUBSTRING "${secret_der}" ${at} 64 seed)
    string(LENGTH "${public_der}" n)
    math(EXPR at "${n} - 64")
    string(SUBSTRING "${public_der}" ${at} 64 public)
    file(WRITE "${dir}/database.secret" "${seed}\n")
    file(WRITE "${dir}/database.public" "${public}\n")
    file(REMOVE "${dir}/database.der" "${dir}/database.pub.der")
  endif()
  file(LOCK "${dir}/.lock" RELEASE)
  file(STRINGS "${dir}/database.public" VX_DATABASE_PUBLIC_KEY LIMIT_COUNT 1)
  set(VX_DATABASE_SECRET_FILE "${dir}/database.secret")
else()
  message(FATAL_ERROR "VX_DATABASE_KEY must be test, none or 64 hexadecimal digits")
endif()
