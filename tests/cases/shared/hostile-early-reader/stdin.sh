# Every element there, so that only the reader that goes away ends the run; its output more
# than the program lets a pipe hold, so that the reader's going is met whatever the timing.
echo 1000
yes 7 | head -n 2000000
