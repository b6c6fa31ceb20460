# Sourced by the benchmark scripts that take --huge-pages: set_huge_pages SCRIPT SETTING sets the
# system's transparent huge pages to SETTING (as root), and restore_huge_pages puts the setting
# before it back; a script calls the second from its EXIT trap, so that the setting is put back
# however the script ends.

thp_file=/sys/kernel/mm/transparent_hugepage/enabled
previous_thp=

set_huge_pages() {
    local script=$1 setting=$2
    case $setting in always | madvise | never) ;; *)
        echo "$script: --huge-pages takes always, madvise or never" >&2
        exit 2
        ;;
    esac
    if [[ $(id -u) != 0 || ! -w $thp_file ]]; then
        echo "$script: --huge-pages needs root, to write $thp_file" >&2
        exit 2
    fi
    # The file marks the setting in force: "always [madvise] never".
    previous_thp=$(sed 's/.*\[\(.*\)\].*/\1/' "$thp_file")
    echo "$setting" >"$thp_file"
}

restore_huge_pages() {
    [[ -z $previous_thp ]] || echo "$previous_thp" >"$thp_file"
}
