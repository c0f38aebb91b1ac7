#!/bin/sh
# `file` for CPack's DEB generator: it runs `file` in the C locale, which
# writes the non-ASCII folder names of the application folder (字典) as
# octal escapes, and then cannot find those binaries for dpkg-shlibdeps.
# Raw output keeps the names as they are.
exec file -r "$@"
