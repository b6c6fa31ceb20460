echo 300
