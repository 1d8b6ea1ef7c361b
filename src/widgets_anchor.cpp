// Keeps the widget library non-empty until its windows exist.
namespace orvane { void widgetsAnchor() {} }
