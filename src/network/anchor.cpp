// Keeps this library non-empty while it is being built up.
namespace orvane { void anchor_network() {} }
