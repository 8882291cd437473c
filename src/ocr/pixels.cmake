# The part of src/ocr that works on bytes and pixels alone (picture decoders, base64, the PNG
# writer, the page preparation before recognition) as one static library. A function, because the
# same sources are built three ways: plainly for the application, with AddressSanitizer and
# UndefinedBehaviorSanitizer for the tests that replay fuzzing finds, and instrumented for
# libFuzzer (tests/fuzz, its own CMake project built with clang).
#
#   pelundra_add_ocr_pixels(<target> [<compile and link flag>...])
function(pelundra_add_ocr_pixels target)
  set(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  add_library(${target} STATIC
    ${dir}/base64.cpp
    ${dir}/bounded_size.cpp
    ${dir}/decode_bmp.cpp
    ${dir}/decode_gif.cpp
    ${dir}/decode_jpeg.cpp
    ${dir}/decode_picture.cpp
    ${dir}/decode_png.cpp
    ${dir}/decode_tiff.cpp
    ${dir}/decode_webp.cpp
    ${dir}/grey_page.cpp
    ${dir}/orientation.cpp
    ${dir}/picture_format.cpp
    ${dir}/png_encode.cpp
    ${dir}/reading_order.cpp
  )
  # Only header-only parts of src/util (Result) are used, so the library stands alone.
  target_include_directories(${target} PUBLIC ${dir}/..)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(OCR_PICTURE_LIBS REQUIRED IMPORTED_TARGET
    libpng libjpeg libwebp libwebpdemux libtiff-4)
  find_library(OCR_GIF_LIBRARY gif REQUIRED)
  target_link_libraries(${target} PRIVATE PkgConfig::OCR_PICTURE_LIBS ${OCR_GIF_LIBRARY})
  if(ARGN)
    target_compile_options(${target} PUBLIC ${ARGN})
    target_link_options(${target} PUBLIC ${ARGN})
  endif()
endfunction()
