// libtavrolin.so is the library code (linked whole) with TavrolinEntry as its only export.
