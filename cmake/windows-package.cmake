# The Windows build's install rules and ZIP package.
