#pragma once
// The sample data's model of a whole block, for tests.
#include "sampledata/SampleData.h"

namespace testsupport {

using sampledata::AddCubeModel;

}  // namespace testsupport
