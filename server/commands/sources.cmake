# SPDX-License-Identifier: MIT
# The command handlers of the note protocol and the helpers they share;
# the server library compiles them with its own sources.
set(VSS_SERVER_COMMAND_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/command_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gnote.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gsql_note_loaded.cpp
  ${CMAKE_CURRENT_LIST_DIR}/account.cpp
  ${CMAKE_CURRENT_LIST_DIR}/putnote.cpp
  ${CMAKE_CURRENT_LIST_DIR}/getnotes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/changenote.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync_refresh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/delete.cpp
)
