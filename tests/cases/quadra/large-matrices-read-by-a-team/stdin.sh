exec bash "$(dirname "$0")/../../../large_matrices.sh" AB whole input
