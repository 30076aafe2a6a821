# Writes the service worker for the built site: its list holds every file of
# the site with the SHA-256 of its content, its cache name a hash of that list.
# The compressed copies beside the files are the server's business.
#   cmake -DSITE=<site folder> -DTEMPLATE=<sw.js.in> -DVERSION=<x.y.z> -P service_worker.cmake
file(GLOB files LIST_DIRECTORIES false RELATIVE ${SITE} ${SITE}/*)
list(FILTER files EXCLUDE REGEX "^sw\\.js|\\.(gz|br)$")
list(SORT files)
set(hashes "")
set(entries "")
foreach(file ${files})
  file(SHA256 ${SITE}/${file} hash)
  string(APPEND hashes "${file} ${hash}\n")
  # The page's address is its index, and the one the browser loaded it by.
  if(file STREQUAL "index.html")
    list(APPEND entries "'./': '${hash}'")
  endif()
  list(APPEND entries "'${file}': '${hash}'")
endforeach()
string(SHA256 site_hash "${VERSION}\n${hashes}")
string(SUBSTRING ${site_hash} 0 16 ZIFRON_SITE_HASH)
list(JOIN entries ",\n  " ZIFRON_SITE_FILES)
set(ZIFRON_VERSION ${VERSION})
configure_file(${TEMPLATE} ${SITE}/sw.js @ONLY)
