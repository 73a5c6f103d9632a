# Turns a windres-compiled .res file into a C++ header that holds each resource's bytes:
#   cmake -DRES=in.res -DOUT=out.h -P resource_table.cmake
# The .res file is a run of entries: DataSize, HeaderSize, type, name (each 0xFFFF and an
# ordinal, or a UTF-16 string), padding to 4 bytes, DataVersion, MemoryFlags, LanguageId,
# Version, Characteristics; then DataSize bytes of data, padded to 4 bytes. The first entry is
# empty and marks the file. Only ordinal types and names occur in our .rc; anything else stops
# the build rather than being left out silently.

file(READ "${RES}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")

# Reads a little-endian unsigned field of `width` bytes at byte `at` into `out`.
function(read_le out at width)
  math(EXPR end "${at} + ${width}")
  if(end GREATER size)
    message(FATAL_ERROR "${RES}: truncated at byte ${at}")
  endif()
  set(value 0)
  math(EXPR i "${width} - 1")
  while(i GREATER_EQUAL 0)
    math(EXPR pos "(${at} + ${i}) * 2")
    string(SUBSTRING "${hex}" ${pos} 2 byte)
    math(EXPR value "(${value} << 8) | 0x${byte}")
    math(EXPR i "${i} - 1")
  endwhile()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# Reads an ordinal type or name field at byte `at`.
function(read_ordinal out at what)
  read_le(marker ${at} 2)
  if(NOT marker EQUAL 65535)
    message(FATAL_ERROR "${RES}: the resource ${what} at byte ${at} is a string; only ordinals are supported")
  endif()
  math(EXPR next "${at} + 2")
  read_le(value ${next} 2)
  set(${out} ${value} PARENT_SCOPE)
endfunction()

set(arrays "")
set(entries "")
set(count 0)
set(at 0)
while(at LESS size)
  read_le(data_size ${at} 4)
  math(EXPR field "${at} + 4")
  read_le(header_size ${field} 4)
  math(EXPR field "${at} + 8")
  read_ordinal(type ${field} type)
  math(EXPR field "${at} + 12")
  read_ordinal(name ${field} name)
  math(EXPR field "${at} + 22")
  read_le(language ${field} 2)
  math(EXPR data "${at} + ${header_size}")
  if(data_size GREATER 0)
    math(EXPR end "${data} + ${data_size}")
    if(end GREATER size)
      message(FATAL_ERROR "${RES}: resource ${type}/${name} runs past the end of the file")
    endif()
    set(lines "")
    set(line_at ${data})
    while(line_at LESS end)
      math(EXPR line_count "${end} - ${line_at}")
      if(line_count GREATER 16)
        set(line_count 16)
      endif()
      math(EXPR hex_at "${line_at} * 2")
      math(EXPR hex_count "${line_count} * 2")
      string(SUBSTRING "${hex}" ${hex_at} ${hex_count} line)
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " line "${line}")
      string(STRIP "${line}" line)
      string(APPEND lines "    ${line}\n")
      math(EXPR line_at "${line_at} + ${line_count}")
    endwhile()
    string(APPEND arrays "alignas(4) inline constexpr unsigned char kResource${count}[] = {\n${lines}};\n")
    string(APPEND entries "    {${type}, ${name}, ${language}, kResource${count}, sizeof kResource${count}},\n")
    math(EXPR count "${count} + 1")
  endif()
  math(EXPR at "(${data} + ${data_size} + 3) / 4 * 4")
endwhile()

if(count EQUAL 0)
  message(FATAL_ERROR "${RES}: no resources")
endif()

file(WRITE "${OUT}.tmp" "// Generated at build time from the library's .rc file (windres, then resource_table.cmake).
#pragma once

#include <cstddef>
#include <cstdint>

namespace polflip::resources {

// One compiled resource: type and name ordinals, language, and its bytes as windres wrote them.
struct Resource {
    std::uint16_t type;
    std::uint16_t name;
    std::uint16_t language;
    const unsigned char* bytes;
    std::size_t size;
};

${arrays}
inline constexpr Resource kModuleResources[] = {
${entries}};

}  // namespace polflip::resources
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
