# The file packager names the packed pictures by a random id in the loader, so
# that every link would change zifron.js and with it the service worker's
# cache name. This puts an id made from the pictures' content in its place.
#   cmake -DLOADER=<zifron.js> -DDATA=<zifron.data> -P package_id.cmake
file(READ ${LOADER} loader)
file(SHA256 ${DATA} hash)
string(REGEX REPLACE "^(........)(....)(....)(....)(............).*$" "\\1-\\2-\\3-\\4-\\5" id ${hash})
string(REGEX REPLACE "package_uuid\":\"[0-9a-fA-F-]+\"" "package_uuid\":\"${id}\"" fixed "${loader}")
if(NOT fixed STREQUAL loader)
  file(WRITE ${LOADER} "${fixed}")
endif()
