# Files under data/ become constant arrays in the program:
#   data/defaults.txt -> extern const char embedded_defaults_txt[];
#                        extern const unsigned long embedded_defaults_txt_size;
# (declared in framework/platform/store/embedded.h).
function(embed_data_files out_var)
  file(GLOB data_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/*.txt ${CMAKE_SOURCE_DIR}/data/*.conf)
  set(generated)
  foreach(path ${data_files})
    get_filename_component(name ${path} NAME)
    string(MAKE_C_IDENTIFIER "embedded_${name}" symbol)
    set(cpp ${CMAKE_BINARY_DIR}/embedded/${symbol}.cpp)
    add_custom_command(
      OUTPUT ${cpp}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${path} -DOUTPUT=${cpp} -DSYMBOL=${symbol}
              -P ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
      DEPENDS ${path} ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
      COMMENT "Embedding ${name}")
    list(APPEND generated ${cpp})
  endforeach()
  set(${out_var} ${generated} PARENT_SCOPE)
endfunction()
