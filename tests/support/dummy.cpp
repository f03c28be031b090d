// Keeps the support library non-empty before any helper lands.
namespace test_support_anchor { int anchor = 0; }
