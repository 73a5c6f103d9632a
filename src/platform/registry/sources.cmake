# The registry stand-in's model: plain C++, built into the native library and, beside the real
# functions, into the win32 tests that compare the two.
set(POLFLIP_REGISTRY_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ansi_codepage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry_calls.cpp)
