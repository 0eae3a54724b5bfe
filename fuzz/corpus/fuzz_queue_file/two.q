/home/u/a.txt
/home/u/b c.pdf
