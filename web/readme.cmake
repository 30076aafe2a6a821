# README.txt for the site to host, with the program's sizes as this build made them.
#   cmake -DSITE=<site folder> -DTEMPLATE=README.txt.in -DOUT=README.txt -DPROJECT_VERSION=X.Y.Z -P readme.cmake
foreach(kind "" .gz .br)
  file(SIZE ${SITE}/zifron.wasm${kind} bytes)
  math(EXPR kb "(${bytes} + 512) / 1024")
  string(REPLACE "." "_" name "WASM_KB${kind}")
  string(TOUPPER ${name} name)
  set(${name} ${kb})
endforeach()
configure_file(${TEMPLATE} ${OUT} @ONLY)
