# Script step of qtm_add_resources: turns the files of a manifest (lines
# "name|path") into one C++ source of byte arrays and their registration.
file(STRINGS ${MANIFEST} lines)
set(arrays "")
set(regs "")
set(i 0)
# Sixteen bytes a line.
string(REPEAT "0x..," 16 row)
foreach(line IN LISTS lines)
  string(FIND "${line}" "|" bar)
  string(SUBSTRING "${line}" 0 ${bar} name)
  math(EXPR start "${bar} + 1")
  string(SUBSTRING "${line}" ${start} -1 path)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(${row})" "\\1\n" bytes "${bytes}")
  string(REPLACE "\\" "\\\\" cname "${name}")
  string(REPLACE "\"" "\\\"" cname "${cname}")
  # One byte more than the file, so that even an empty file has an array.
  string(APPEND arrays "alignas(16) const unsigned char kRes${i}[] = {\n${bytes}0};\n")
  string(APPEND regs "    plat::Resources::add(\"${cname}\", ${size}u, kRes${i});\n")
  math(EXPR i "${i} + 1")
endforeach()

set(text "// Generated from the resource files; do not edit.\n#include \"plat/Resources.h\"\n\nnamespace {\n\n${arrays}\nstruct Registrar {\n  Registrar() {\n${regs}  }\n};\n\nconst Registrar registrar;\n\n}  // namespace\n")
file(WRITE ${OUT} "${text}")
