// Placeholder for a subsystem library that has no sources yet.
namespace { [[maybe_unused]] int placeholder = 0; }
