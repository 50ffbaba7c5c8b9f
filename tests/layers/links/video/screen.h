// A layer names the folder, but it has no CMakeLists.txt.
