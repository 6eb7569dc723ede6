# One set of warnings for all of our own code: JUCE's recommended flags. Debian's
# JUCE defines them as an interface target (JUCEHelperTargets.cmake, loaded by
# find_package(JUCE)); only compile options, so the JUCE-free targets take it too.
if(NOT TARGET juce::juce_recommended_warning_flags)
  message(FATAL_ERROR "juce::juce_recommended_warning_flags is missing: find_package(JUCE) must come first")
endif()
add_library(kalvor_warnings INTERFACE)
target_link_libraries(kalvor_warnings INTERFACE juce::juce_recommended_warning_flags)
