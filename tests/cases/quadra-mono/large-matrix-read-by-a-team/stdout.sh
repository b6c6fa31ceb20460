exec bash "$(dirname "$0")/../../../large_matrices.sh" A whole output
