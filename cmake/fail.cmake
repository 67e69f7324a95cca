# A test that fails with its message: cmake -DNV_MESSAGE=... -P fail.cmake
message(FATAL_ERROR "${NV_MESSAGE}")
