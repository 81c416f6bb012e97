#pragma once

// Test-only: forget the single instance so that the next report starts a new log. Never used by the product.
void resetErrorManagementForTests();
