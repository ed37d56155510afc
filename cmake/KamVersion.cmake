# KAM_VERSION: the version the module's own version record carries (FILEVERSION 1, 0, 0, 7
# is 1.0.7), for the installer and the package configuration.
file(STRINGS ${CMAKE_SOURCE_DIR}/server/res/KamControl.rc kam_version_line REGEX "^FILEVERSION ")
string(REGEX MATCH "([0-9]+), *([0-9]+), *([0-9]+), *([0-9]+)" _ "${kam_version_line}")
set(KAM_VERSION "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_4}")
