#pragma once

// The program's entry. The service's modules live in the namespace "main",
// which cannot share a translation unit with the function main, so the
// program file sees only this.
int kalvor_service_entry (int argc, char** argv);
