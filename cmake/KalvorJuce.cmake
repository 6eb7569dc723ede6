# One static library carries the JUCE modules and their options; the program,
# the tests and the benchmarks link it, so JUCE compiles once per build tree.
find_package(JUCE CONFIG REQUIRED)

pkg_check_modules(KALVOR_CODECS REQUIRED IMPORTED_TARGET
  flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib)

add_library(kalvor_juce STATIC "${PROJECT_SOURCE_DIR}/mixer/juce/ShmSegments.cpp")
# JUCE's window images in System V shared memory are this user's alone and are
# marked for removal as soon as they are attached, so no exit, however abrupt,
# leaves one behind.
target_link_options(kalvor_juce INTERFACE "LINKER:--wrap=shmget" "LINKER:--wrap=shmat")
target_link_libraries(kalvor_juce
  PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_audio_basics
    juce::juce_audio_devices
    juce::juce_audio_formats
    juce::juce_audio_utils
    juce::juce_dsp
  PUBLIC
    juce::juce_recommended_config_flags
    PkgConfig::KALVOR_CODECS
    Threads::Threads)

target_compile_definitions(kalvor_juce
  PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_STANDALONE_APPLICATION=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    # The JACK client, and so every port in a patchbay, carries the program's name.
    "JUCE_JACK_CLIENT_NAME=\"Kalvor Tessel\""
  INTERFACE
    $<TARGET_PROPERTY:kalvor_juce,COMPILE_DEFINITIONS>)

target_include_directories(kalvor_juce
  INTERFACE $<TARGET_PROPERTY:kalvor_juce,INCLUDE_DIRECTORIES>)

set_target_properties(kalvor_juce PROPERTIES
  POSITION_INDEPENDENT_CODE TRUE
  VISIBILITY_INLINES_HIDDEN TRUE
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden)
