# Read by cpack for each generator: the installer's name says that it installs, the ZIP's is its top folder's.
if(CPACK_GENERATOR STREQUAL "NSIS")
    string(APPEND CPACK_PACKAGE_FILE_NAME "-setup")
endif()
