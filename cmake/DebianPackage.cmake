# What `cmake --install` and `cpack -G DEB` put where on a Linux system:
#   /usr/bin/polflip-host -> /usr/lib/polflip/polflip-host, beside polflip-host-commands.so (its
#     commands, loaded when one runs) and libPolflip.so, which the host loads from the folder of
#     its own file (the link is resolved);
#   /usr/share/man/man1/polflip-host.1.gz, made from the program's help at build time;
#   /usr/lib/lv2/Polflip.lv2, /usr/lib/ladspa/polflip.so and /usr/share/ladspa/rdf/polflip.rdf
#     (the formats component, declared beside the plug-ins);
#   /usr/share/doc/polflip/copyright and changelog.gz.
set(POLFLIP_PRIVATE_DIR lib/polflip)
install(TARGETS Polflip LIBRARY DESTINATION ${POLFLIP_PRIVATE_DIR} COMPONENT host)
install(TARGETS polflip-host RUNTIME DESTINATION ${POLFLIP_PRIVATE_DIR} COMPONENT host)
install(TARGETS polflip_host_commands LIBRARY DESTINATION ${POLFLIP_PRIVATE_DIR} COMPONENT host)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
file(CREATE_LINK ../${POLFLIP_PRIVATE_DIR}/polflip-host ${CMAKE_BINARY_DIR}/package/polflip-host SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/package/polflip-host DESTINATION bin COMPONENT host)

# The page, when help2man is there (scripts/setup.sh installs it); without it, no page.
find_program(POLFLIP_HELP2MAN help2man)
if(POLFLIP_HELP2MAN)
  set(page ${CMAKE_BINARY_DIR}/package/polflip-host.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/man-page.sh $<TARGET_FILE:polflip-host> ${page}
    DEPENDS polflip-host Polflip ${PROJECT_SOURCE_DIR}/cmake/man-page.sh
    COMMENT "polflip-host(1) from its help")
  add_custom_target(polflip_man_page ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION share/man/man1 COMPONENT host)
else()
  message(STATUS "help2man not found: no polflip-host(1) (Debian: help2man)")
endif()

# Debian's copyright file and a changelog, as its policy asks of every package.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "\n$" "" licence "${licence}")
string(REGEX REPLACE "\n\n" "\n.\n" licence_paragraphs "${licence}")
string(REGEX REPLACE "\n" "\n " licence_paragraphs "${licence_paragraphs}")
# The libraries built into the commands' module from their static archives (see
# tools/polflip-host/CMakeLists.txt) bring their own notices; FFTW's GPL covers the module whole.
set(built_in "")
if(TARGET polflip_static_FFTW)
  string(APPEND built_in " 2003, 2007-14 Matteo Frigo, 2003, 2007-14 Massachusetts Institute of Technology (FFTW, GPL-2+)\n")
endif()
if(TARGET polflip_static_NETTLE)
  string(APPEND built_in " 2001-2022 Niels Möller (nettle, LGPL-3+ or GPL-2+)\n")
endif()
if(TARGET polflip_static_PUGIXML)
  string(APPEND built_in " 2006-2022 Arseny Kapoulkine (pugixml, Expat)\n")
endif()
set(module_paragraph "")
if(built_in)
  set(module_paragraph "
Files: usr/lib/polflip/polflip-host-commands.so
Copyright: ${POLFLIP_COPYRIGHT}
${built_in}License: GPL-2+
 The commands' module of polflip-host has the libraries above built in. As a whole it may be
 redistributed and modified under the terms of the GNU General Public License as published by
 the Free Software Foundation, version 2 or (at your option) any later version; each library
 keeps its own licence (pugixml's is below). On Debian systems the GPL version 2 is in
 /usr/share/common-licenses/GPL-2 and the LGPL version 3 in /usr/share/common-licenses/LGPL-3.
")
endif()
if(TARGET polflip_static_PUGIXML)
  string(APPEND module_paragraph "
License: Expat
 Permission is hereby granted, free of charge, to any person obtaining a
 copy of this software and associated documentation files (the
 \"Software\"), to deal in the Software without restriction, including
 without limitation the rights to use, copy, modify, merge, publish,
 distribute, sublicense, and/or sell copies of the Software, and to
 permit persons to whom the Software is furnished to do so, subject to
 the following conditions:
 .
 The above copyright notice and this permission notice shall be included
 in all copies or substantial portions of the Software.
 .
 THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS
 OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF
 MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT.
 IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY
 CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT,
 TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE
 SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.
")
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Polflip

Files: *
Copyright: ${POLFLIP_COPYRIGHT}
License: ${POLFLIP_LICENSE}
 ${licence_paragraphs}
${module_paragraph}")
# Dated by the file that holds the version, so that a build does not make it new each time.
file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(POLFLIP_MAINTAINER "The Polflip project <polflip@example.org>")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package/changelog CONTENT
"polflip (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${POLFLIP_MAINTAINER}  ${changelog_date}
")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/package/changelog > ${CMAKE_BINARY_DIR}/package/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/package/changelog)
add_custom_target(polflip_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/package/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
        DESTINATION share/doc/polflip COMPONENT host)

set(CPACK_PACKAGE_NAME polflip)
set(CPACK_PACKAGE_VENDOR "The Polflip project")
set(CPACK_PACKAGE_CONTACT "${POLFLIP_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio polarity flip: command-line host and LV2/LADSPA plug-ins")
# The lines below the summary (CPack puts the summary first).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "polflip-host flips the polarity of the left, the right or both channels
of audio files exactly, checks every flipped sample, and tells whether a
channel of a recording is polarity-inverted. The same flip comes as a stereo
and a mono LV2 and LADSPA plug-in for audio hosts.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY polflip)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL host formats)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/polflip")
include(CPack)
