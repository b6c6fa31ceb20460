# Every element there, so that only the reader that goes away ends the run.
echo 300
yes 7 | head -n 180000
