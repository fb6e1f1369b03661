// Keeps the test-double library non-empty until its first double lands.
namespace zevo::testing { int kPlatformTestingPlaceholder = 0; }
