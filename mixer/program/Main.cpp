#include "BramoApplication.h"

START_JUCE_APPLICATION (bramo::BramoApplication)
