// Placeholder translation unit of libtavrolin.so until the entry is built.
