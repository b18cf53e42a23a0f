# SPDX-License-Identifier: MIT
# The operating-system check and its notice window; included by the program's
# list file and by the tests, so the paths are absolute.
set(VSS_APP_NOTICE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/systemcheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/systemcheck.h
  ${CMAKE_CURRENT_LIST_DIR}/wos.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wos.h)
