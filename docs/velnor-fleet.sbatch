#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
#SBATCH --job-name=velnor-fleet
#SBATCH --nodes=3
#SBATCH --ntasks-per-node=1
#SBATCH --exclusive
#SBATCH --time=30
#SBATCH --output=velnor-fleet-%j.out
# One rank on each node of the job, bound to every core Slurm gave it there; velnor-fleet's and
# velnor-bench's options come from sbatch's command line:
#   sbatch --nodes=12 velnor-fleet.sbatch --order 2000 --solver blocked --threads all --runs 10
# The job's status is velnor-fleet's: 0 only when every node gave the expected bits.
srun --mpi=pmix --cpus-per-task="$SLURM_CPUS_ON_NODE" --cpu-bind=cores velnor-fleet "$@"
