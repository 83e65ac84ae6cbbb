#!/bin/sh
# Answers yr's command line with Debian's classic yara, for the end-to-end scan test:
#   yr scan --recursive RULES TARGET  ->  yara -r RULES TARGET
#   yr --version                      ->  "yara " and yara's version
if [ "$#" -eq 1 ] && [ "$1" = "--version" ]; then
    version=$(yara --version) || exit 1
    printf 'yara %s\n' "$version"
    exit 0
fi
if [ "$#" -ne 4 ] || [ "$1" != "scan" ] || [ "$2" != "--recursive" ]; then
    echo "usage: yr scan --recursive RULES TARGET" >&2
    exit 2
fi
exec yara -r "$3" "$4"
