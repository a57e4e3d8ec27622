#pragma once

namespace TestHarness
{

// Whether the process runs under the test harness: TOVREL_TESTING is set in the environment (CTest
// sets it for every test). No other variable counts: a name that another tool's harness sets
// would switch a user's real program into the tests' behaviour.
bool isActive();

} // namespace TestHarness
