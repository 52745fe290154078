# The ini file of the item is a folder: it reads as empty and cannot be written.
mkdir "$WORK/app/conf.ini"
