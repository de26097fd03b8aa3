// Not built yet: this module installs nothing so far.
