/a
/b/c

/d