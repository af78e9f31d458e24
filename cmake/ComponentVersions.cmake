# Versions of the libraries the FFmpeg in use is linked with, for Legal & Credits: the
# library each soname resolves to (ldd), the Debian package that owns it, that package's
# upstream version ("2:0.164.3095+gitbaee400-3" -> "0.164.3095"). Empty when unknown.
function(tarvel_linked_version ffmpeg soname out)
  set(_version "")
  if(ffmpeg AND NOT "${_TARVEL_FFMPEG_LDD}" STREQUAL "none")
    if(NOT DEFINED _TARVEL_FFMPEG_LDD)
      execute_process(COMMAND ldd ${ffmpeg} OUTPUT_VARIABLE _ldd ERROR_QUIET RESULT_VARIABLE _rc)
      if(NOT _rc EQUAL 0)
        set(_ldd "none")
      endif()
      set(_TARVEL_FFMPEG_LDD "${_ldd}" PARENT_SCOPE)
    else()
      set(_ldd "${_TARVEL_FFMPEG_LDD}")
    endif()
    string(REGEX MATCH "${soname}[^ \t\n]* => ([^ \t\n]+)" _m "${_ldd}")
    if(CMAKE_MATCH_1)
      file(REAL_PATH "${CMAKE_MATCH_1}" _lib)
      execute_process(COMMAND dpkg-query -S "${_lib}" OUTPUT_VARIABLE _owner ERROR_QUIET RESULT_VARIABLE _rc)
      if(_rc EQUAL 0)
        string(REGEX MATCH "^[^:,]+" _package "${_owner}")
        execute_process(COMMAND dpkg-query -W -f=\${Version} ${_package} OUTPUT_VARIABLE _deb ERROR_QUIET)
        string(REGEX REPLACE "^[0-9]+:" "" _deb "${_deb}")   # epoch
        string(REGEX REPLACE "-[^-]*$" "" _deb "${_deb}")    # Debian revision
        string(REGEX REPLACE "[+~].*$" "" _deb "${_deb}")    # +dfsg, +git…, ~rc
        set(_version "${_deb}")
      endif()
    endif()
  endif()
  set(${out} "${_version}" PARENT_SCOPE)
endfunction()

tarvel_linked_version("${TARVEL_SYSTEM_FFMPEG}" "libmp3lame.so" TARVEL_LAME_VERSION)
tarvel_linked_version("${TARVEL_SYSTEM_FFMPEG}" "libopus.so" TARVEL_OPUS_VERSION)
tarvel_linked_version("${TARVEL_SYSTEM_FFMPEG}" "libfreetype.so" TARVEL_FREETYPE_VERSION)
tarvel_linked_version("${TARVEL_SYSTEM_FFMPEG}" "libx264.so" TARVEL_X264_VERSION)
tarvel_linked_version("${TARVEL_SYSTEM_FFMPEG}" "libx265.so" TARVEL_X265_VERSION)
