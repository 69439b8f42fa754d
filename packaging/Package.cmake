# The Debian package: `cpack -G DEB` in a build folder makes framehaul_VERSION_ARCH.deb
# from every install rule of the project (the two programs and packaging/'s files).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME framehaul)
set(CPACK_PACKAGE_VENDOR Zenfara)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search the Flickr photo service and download its photos")
set(CPACK_PACKAGE_DESCRIPTION
    "Framehaul searches the Flickr photo service by text, shows the results as pages of \
thumbnails with a preview pane and a full-screen view, and downloads the chosen photos \
at the largest size offered into an output folder. framehaul-get does the same search \
and download from the command line.")
set(CPACK_PACKAGE_CONTACT "Zenfara <framehaul@zenfara.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build type keeps debugging information; a package ships without it.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME framehaul)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${FRAMEHAUL_HOMEPAGE}")
# dpkg-shlibdeps names the packages of the libraries the programs link (Qt, curl,
# exiv2, ...), at the versions this machine builds against; these are added to them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# curl checks the photo service's certificate against the system's authorities,
# which no library pulls in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS ca-certificates)

# A source package of a working copy would take the build folders with it.
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build/" "/build-[^/]*/" "/\\.cache/")

include(CPack)
