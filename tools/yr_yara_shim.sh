#!/bin/sh
# Answers yr's command line with Debian's classic yara, for the end-to-end scan test:
#   yr compile RULES --output OUT                         ->  yarac RULES OUT
#   yr scan [--compiled-rules] [--recursive] RULES TARGET  ->  yara [-C] [-r] RULES TARGET
#   yr --version                                          ->  "yara " and yara's version
# yara and yarac read "NAMESPACE:FILE" as yr does, so a "default:" prefix passes through.
if [ "$#" -eq 1 ] && [ "$1" = "--version" ]; then
    version=$(yara --version) || exit 1
    printf 'yara %s\n' "$version"
    exit 0
fi
if [ "$#" -eq 4 ] && [ "$1" = "compile" ] && [ "$3" = "--output" ]; then
    exec yarac "$2" "$4"
fi
if [ "$1" != "scan" ]; then
    echo "usage: yr scan [--compiled-rules] [--recursive] RULES TARGET" >&2
    exit 2
fi
shift
compiled=
recursive=
if [ "$1" = "--compiled-rules" ]; then compiled=-C; shift; fi
if [ "$1" = "--recursive" ]; then recursive=-r; shift; fi
if [ "$#" -ne 2 ]; then
    echo "usage: yr scan [--compiled-rules] [--recursive] RULES TARGET" >&2
    exit 2
fi
exec yara $compiled $recursive "$1" "$2"
