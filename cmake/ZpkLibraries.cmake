# The plug-in libraries of the project, each built from the folder of its name in lower case. The
# build, the tests, the fuzz targets, the release archive and the scripts take the list from here
# (scripts/demo.sh reads this line).
set(ZPK_LIBRARIES Ambrel Brevane ZENOBAR)
