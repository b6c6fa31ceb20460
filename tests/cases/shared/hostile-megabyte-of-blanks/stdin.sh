printf '%1048576s' ''
printf '2 1 2 3 4 5 6 7 8\n'
